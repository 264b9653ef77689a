# Language standard, warnings and Qt defines shared by every target of the project.
add_library(nyvora_options INTERFACE)
target_compile_features(nyvora_options INTERFACE cxx_std_20)
target_compile_options(nyvora_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
target_compile_definitions(nyvora_options INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)
if(NYVORA_SANITIZE)
    target_compile_options(nyvora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
    target_link_options(nyvora_options INTERFACE -fsanitize=address,undefined)
endif()
if(NYVORA_FUZZ)
    # Every library the fuzz targets call gets the fuzzer's coverage and AddressSanitizer, so a
    # fuzzing run is guided by the parsers' branches and stops at the first bad memory access.
    target_compile_options(nyvora_options INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    target_link_options(nyvora_options INTERFACE -fsanitize=address)
endif()
# Checked buffer sizes in the C library's string and memory calls (Debian's hardening); they
# need an optimising build.
if(NOT NYVORA_SANITIZE AND NOT NYVORA_FUZZ)
    target_compile_definitions(nyvora_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
