// What the program's start hands the services: the standard handles and the
// command line, which the command tail is made of.
#ifndef QUELVAN_SYSTEM_WINDOWS_START_H
#define QUELVAN_SYSTEM_WINDOWS_START_H

namespace win32 {

void keep_standard_handles();
void keep_command_line(int argc, const wchar_t* const* argv);

}  // namespace win32

#endif
