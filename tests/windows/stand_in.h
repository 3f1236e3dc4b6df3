// A stand-in put into the program's import table for a while, in place of
// the system's function.
#ifndef QUELVAN_TESTS_WINDOWS_STAND_IN_H
#define QUELVAN_TESTS_WINDOWS_STAND_IN_H

#include <windows.h>

template <typename Function>
class StandIn {
public:
    StandIn(Function* slot, Function stand_in) : slot_(slot), saved_(*slot) { put(stand_in); }
    ~StandIn() { put(saved_); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

private:
    void put(Function function) {
        DWORD protection;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        *slot_ = function;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    }

    Function* slot_;
    Function saved_;
};

#endif
