# The Windows cross build with clang and lld instead of GCC: the same target, sysroot, libstdc++
# and dependency prefix, but CodeView debug information and a PDB file beside every program,
# which is what the system's debug-help library reads for crash reports (it reads no DWARF).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${AUTOPATCH_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${AUTOPATCH_MINGW_TRIPLE})

# clang does not find the C++ library of Debian's posix-thread mingw GCC on its own (the folder
# is named "12-posix", not after a version): it is named here, headers and libraries.
file(GLOB autopatch_mingw_gcc_dirs "/usr/lib/gcc/${AUTOPATCH_MINGW_TRIPLE}/*-posix")
list(SORT autopatch_mingw_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET autopatch_mingw_gcc_dirs 0 autopatch_mingw_gcc)
set(autopatch_libstdcxx "${autopatch_mingw_gcc}/include/c++")
# GCC's libstdc++ keeps its thread_local variables (std::call_once's among them) in emulated
# thread-local storage; clang must reach them the same way. The compile flags reach the link
# too, where some of them mean nothing.
set(CMAKE_CXX_FLAGS_INIT
    "-femulated-tls -Wno-unused-command-line-argument -nostdinc++ -isystem ${autopatch_libstdcxx} -isystem ${autopatch_libstdcxx}/${AUTOPATCH_MINGW_TRIPLE} -isystem ${autopatch_libstdcxx}/backward -gcodeview")
set(CMAKE_C_FLAGS_INIT "-femulated-tls -Wno-unused-command-line-argument -gcodeview")
# "--pdb=" without a name writes <program>.pdb beside the program. GCC's driver links winpthreads
# (which its libstdc++ uses) on its own, clang's does not; lld finds it wherever it is named.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${autopatch_mingw_gcc} -Wl,--pdb= -lpthread")
