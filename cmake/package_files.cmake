# The files that go with the program, made in the build tree from packaging/ at configure time
# (install.cmake installs them, packaging.cmake packs them), and the names they share:
#   Linux:   the manual page tavrel.1.gz; the Debian copyright file, machine-readable, with the
#            licence's text; the changelog, changelog.gz. Compressed with gzip -n: no name, no
#            time stamp, so the same sources give the same bytes.
#   Windows: README.txt for the zip's users and LICENSE, both with CRLF lines, and tavrel.exe's
#            resources: its version information and its application manifest (tavrel.rc, built
#            into the exe).
set(tavrel_vendor "the tavrel developers")
set(tavrel_contact "tavrel developers <tavrel@example.org>")
set(tavrel_description "downloads one fixed web page and prints it")
set(tavrel_package_files ${CMAKE_BINARY_DIR}/package-files)

# The licence's copyright line, "Copyright (c) YEARS HOLDERS", and its text after that line.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tavrel_copyright REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT tavrel_copyright MATCHES "^Copyright \\(c\\) (.+)$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEARS HOLDERS\"")
endif()
set(tavrel_copyright_holders ${CMAKE_MATCH_1})

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(tavrel_package_arch x64)
    set(tavrel_manifest_arch amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    set(tavrel_package_arch x86)
    set(tavrel_manifest_arch x86)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|arm64|aarch64)$")
    set(tavrel_package_arch arm64)
    set(tavrel_manifest_arch arm64)
  else()
    set(tavrel_package_arch ${CMAKE_SYSTEM_PROCESSOR})
    set(tavrel_manifest_arch *)
  endif()
  set(tavrel_file_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  string(REPLACE "." "," tavrel_version_numbers ${tavrel_file_version})
  set(tavrel_manifest ${tavrel_package_files}/tavrel.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${tavrel_package_files}/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The licence as Windows' text files are, CRLF lines, so that Notepad shows its lines.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REPLACE "\r\n" "\n" licence "${licence}")
  string(REPLACE "\n" "\r\n" licence "${licence}")
  file(WRITE ${tavrel_package_files}/LICENSE "${licence}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tavrel.manifest.in ${tavrel_manifest}
                 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tavrel.rc.in
                 ${tavrel_package_files}/tavrel.rc @ONLY)
  enable_language(RC)
  target_sources(tavrel PRIVATE ${tavrel_package_files}/tavrel.rc)
  # The resource compiler reads the manifest, which CMake's scan of the .rc does not see.
  set_source_files_properties(${tavrel_package_files}/tavrel.rc PROPERTIES OBJECT_DEPENDS
                              ${tavrel_manifest})
  if(MINGW)
    # No link time in the PE header (it is 0): the same sources link to the same bytes.
    target_link_options(tavrel PRIVATE -Wl,--no-insert-timestamp)
  elseif(MSVC)
    # The manifest is tavrel.rc's; the linker must not add one of its own.
    target_link_options(tavrel PRIVATE /MANIFEST:NO)
  endif()
else()
  find_program(TAVREL_GZIP gzip REQUIRED)
  # gzip -n -9 FROM > TO
  function(tavrel_gzip from to)
    execute_process(COMMAND ${TAVREL_GZIP} -n -9 -c ${from} OUTPUT_FILE ${to}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${from} failed: ${status}")
    endif()
  endfunction()

  configure_file(${PROJECT_SOURCE_DIR}/packaging/tavrel.1.in ${tavrel_package_files}/tavrel.1
                 @ONLY)
  tavrel_gzip(${tavrel_package_files}/tavrel.1 ${tavrel_package_files}/tavrel.1.gz)

  # The changelog's newest entry names the version that the package carries.
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^tavrel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "${changelog} begins with \"${newest}\", not an entry for tavrel "
                        "(${PROJECT_VERSION}): add one for this version")
  endif()
  tavrel_gzip(${changelog} ${tavrel_package_files}/changelog.gz)

  # The copyright file: Debian's machine-readable format (copyright-format 1.0), the MIT licence
  # under its Debian name, Expat, with the text of LICENSE, each line indented, an empty one as
  # " .".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(FIND "${licence}" "${tavrel_copyright}" at)
  string(LENGTH "${tavrel_copyright}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${licence}" ${at} -1 licence)
  string(STRIP "${licence}" licence)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${tavrel_package_files}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${tavrel_contact}

Files: *
Copyright: ${tavrel_copyright_holders}
License: Expat
 ${licence}
")
endif()
