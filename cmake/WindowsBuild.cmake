# The Windows build, cross-compiled with mingw-w64 (cmake/toolchains/mingw-w64-x86_64.cmake or
# scripts/build-windows.sh): tarnhost.dll, Tarnwick.dlv and the Windows host test program.
#
# Every module links the GCC, C++ and thread runtimes statically, so that it loads with the
# system's DLLs alone (and tarnhost.dll for the plug-in). No PE timestamp, no build folder and
# no symbols in the binaries (-s), so two builds of one tree give the same bytes.
enable_language(RC)
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp -s)
# Windows keeps the stack 16-byte aligned and GCC cannot realign it for 32-byte AVX spills on
# this target: the assembler writes every vector move unaligned instead (the same speed on
# aligned data), so the AVX2 keying rows cannot fault on a spilled vector.
add_compile_options(-Wa,-muse-unaligned-vector-move)
# GCC 12's -Wrestrict misfires inside libstdc++'s own string code at -O3 on this target.
add_compile_options(-Wno-restrict)

add_subdirectory(runtime)
add_subdirectory(plugin)
add_subdirectory(tests/windows/host)
