# AddressSanitizer and UndefinedBehaviorSanitizer (UNINSTALLER_SANITIZE):
# every target, the framework's modules included, links the interface target
# UninstallerSanitizers, which is empty otherwise. Any finding ends the
# process. UBSan's vptr check is left out: it probes memory through a pipe,
# and with no descriptor free (the tests of a receipt query that cannot
# start) it reports every valid object as having an invalid vptr.

add_library(UninstallerSanitizers INTERFACE)

if(UNINSTALLER_SANITIZE)
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(UninstallerSanitizers INTERFACE ${sanitizer_flags})
    target_link_options(UninstallerSanitizers INTERFACE ${sanitizer_flags})
endif()
