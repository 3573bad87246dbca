# VELMORA_SANITIZE builds the whole tree with ASan and UBSan; any report aborts the
# process so that a test fails instead of printing a warning nobody reads.
if(VELMORA_SANITIZE)
    set(_velmora_sanitize_flags
        -fsanitize=address,undefined
        -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${_velmora_sanitize_flags})
    add_link_options(-fsanitize=address,undefined)
endif()
