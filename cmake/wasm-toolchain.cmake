# Builds quelvan.wasm for the web page with Debian's clang: wasm32,
# freestanding, no C library, linked by lld's wasm-ld. The module imports one
# function, the program's end, and nothing of a C library.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32)

# The compiler checks would link a test program, which has no entry here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

string(JOIN " " quelvan_wasm_flags
  -ffreestanding -nostdlib -fno-threadsafe-statics -fno-use-cxa-atexit
  -flto)  # one unit: the layer's small services inline into the core, a fifth smaller
set(CMAKE_CXX_FLAGS_INIT "${quelvan_wasm_flags}")
# As a cache entry, so that CMake's own -Os for clang does not come after it.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of the size-optimised build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -fuse-ld=lld -flto")
