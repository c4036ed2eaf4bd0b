# TAVREL_HARDENING (ON in the app preset and in scripts/package.sh's builds): the builds a user
# gets carry their ecosystem's hardening.
#   Linux:   Debian's build flags, from dpkg-buildflags with hardening=+all (package dpkg-dev):
#            the stack protector, _FORTIFY_SOURCE, format security, relro and BIND_NOW; and
#            -fcf-protection on x86, which Debian 12's flags leave to the compiler's default.
#            Their -g and -O levels stay the build type's; their -ffile-prefix-map, which names
#            the folder dpkg-buildflags ran in, is replaced by one for the source and build trees.
#   Windows: MinGW-w64's stack protector and fortified functions (libssp, linked statically);
#            ASLR, high-entropy VA and NX are the linker's defaults, and the packages' test reads
#            them back.
option(TAVREL_HARDENING "Build with the platform's hardening flags (Debian's, MinGW-w64's)" OFF)
if(NOT TAVREL_HARDENING OR MSVC)
  return()
endif()

# Keeps the file names in the binary the same wherever the trees are.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

if(WIN32)
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(-fstack-protector-strong)
  return()
endif()

find_program(TAVREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TAVREL_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "TAVREL_HARDENING needs dpkg-buildflags (package dpkg-dev; bash "
                      "scripts/install-deps.sh run installs it)")
endif()
# FLAG_NAME -> the list of its flags, without those that the build type or the lines above set.
function(tavrel_debian_flags name out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${TAVREL_DPKG_BUILDFLAGS} --get ${name}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed: ${status}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

tavrel_debian_flags(CPPFLAGS cppflags)
tavrel_debian_flags(CXXFLAGS cxxflags)
tavrel_debian_flags(CFLAGS cflags)
tavrel_debian_flags(LDFLAGS ldflags)
add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>"
                    "$<$<COMPILE_LANGUAGE:C>:${cflags}>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(${ldflags})
