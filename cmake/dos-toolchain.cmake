# Builds the real-mode DOS program with the machine's own gcc: -m16 code for a
# 386, freestanding, linked by ld into a flat .COM. Nothing from the host's C
# or C++ library may end up in it.
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_LINKER ld)

# The compiler checks would link a test program, which has no start-up here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

string(JOIN " " quelvan_dos_flags
  -m16 -march=i386 -DQUELVAN_REAL_MODE    # the DOS layer refuses to build without the define
  -ffreestanding -nostdlib -fno-threadsafe-statics -fno-use-cxa-atexit
  -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mpreferred-stack-boundary=2            # no 16-byte stack alignment to keep up
  # Size: every -m16 instruction carries operand and address prefixes, so the
  # program is small only when little code is emitted at all.
  -mregparm=3                             # arguments in registers; nothing outside calls in
  -fno-inline-functions-called-once       # inlining those grows the frames that hold them
  -flto)                                  # one unit: the layer's wrappers inline into the core
set(CMAKE_CXX_FLAGS_INIT "${quelvan_dos_flags}")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Oz -DNDEBUG")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")

# The compiler driver links, for the link-time optimisation, but with no C
# library, start files or position independence: elf_i386 objects in, a flat
# binary out.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> -nostdlib -static -no-pie -Wl,-m,elf_i386 <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
