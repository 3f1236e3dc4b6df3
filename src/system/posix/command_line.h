// The command line as main received it, which the command tail is made of.
#ifndef QUELVAN_SYSTEM_POSIX_COMMAND_LINE_H
#define QUELVAN_SYSTEM_POSIX_COMMAND_LINE_H

namespace posix {

void keep_command_line(int argc, const char* const* argv);  // at start

}  // namespace posix

#endif
