# The sanitizer build (LEX_SANITIZE=ON): everything is compiled and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer, and any finding stops the program, so a test
# that trips one fails. scripts/test.sh runs the whole suite this way in build-asan.
#
# Every exemption of that build lives in this folder, and there are exactly three:
#
# - lsan.supp (LSAN_OPTIONS=suppressions=...): memory that the system's fontconfig keeps until
#   the process ends, reached by Qt's font database in the widget tests. It is not ours and not
#   a leak we could fix.
#
# - lex_com_boundary(target): UBSan's vptr check is off for the code that calls into the
#   host's interfaces (lex_host: the module base, events, menu mirroring, module information).
#   Interfaces are tables of function pointers (platform/com/velt_com.h); a host written in C
#   (tests/host/c_host.c) builds those tables by hand, so the objects it passes carry no C++
#   type information and the check reports every call made into them. That is the binary
#   layout working as designed. Only the vptr check is dropped, and only there; every other
#   check stays on everywhere, the vptr check included for the rest of the library.
#
# - lex_unloading_host(target): a program that loads the module library with dlopen and
#   unloads it again (the host in C) keeps libgomp loaded to the end. Qt pulls libgomp in with
#   the library; its constructor allocates a few bytes that it never frees. Unloaded with the
#   library, that block becomes unreachable and can no longer be named by a suppression (its
#   module is gone by the time leaks are checked). Kept loaded, the block stays reachable
#   and nothing is reported. The valgrind runs suppress the same block (tests/host/valgrind.supp).
#
# Tests that run under valgrind carry the label "leak" and are left out of the sanitizer run:
# valgrind cannot run a program built with AddressSanitizer.

option(LEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(LEX_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp
    CACHE INTERNAL "LeakSanitizer suppressions of the sanitizer build")

if(LEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# lex_com_boundary(<target>...): the targets that call through interface tables a C host may
# have built by hand (see above).
function(lex_com_boundary)
  if(LEX_SANITIZE)
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endforeach()
  endif()
endfunction()

# lex_unloading_host(<target>): a program that unloads the module library (see above).
function(lex_unloading_host target)
  if(LEX_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--push-state,--no-as-needed -lgomp -Wl,--pop-state)
  endif()
endfunction()
