# `cmake --install BUILD_DIR [--prefix PREFIX] [--strip]` installs the program (component
# program): on Linux PREFIX/bin/tavrel, its manual page PREFIX/share/man/man1/tavrel.1.gz, and in
# PREFIX/share/doc/tavrel the README, the licence, the Debian copyright file and the changelog;
# on Windows tavrel.exe, README.txt (for Windows users) and LICENSE side by side. The packages
# (packaging.cmake) hold exactly this component; package_files.cmake makes the files beside the
# program.
#
# Every install from this build tree also keeps, in BUILD_DIR/install-manifests/, one manifest
# per prefix (component install_manifest, install_manifest.cmake). `cmake --build BUILD_DIR
# --target uninstall` removes what those manifests list, in every prefix, and forgets them.
include(GNUInstallDirs)
if(WIN32)
  set(tavrel_program_dir .)
  set(tavrel_doc_dir .)
  set(tavrel_install_folders ${tavrel_program_dir})
else()
  set(tavrel_program_dir ${CMAKE_INSTALL_BINDIR})
  set(tavrel_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(tavrel_man_dir ${CMAKE_INSTALL_MANDIR}/man1)
  set(tavrel_install_folders ${tavrel_program_dir} ${tavrel_doc_dir} ${tavrel_man_dir})
endif()
set(tavrel_manifest_dir ${CMAKE_BINARY_DIR}/install-manifests)

# Runs the manifest's STEP (before or after the program's rules) at install time.
function(tavrel_install_manifest_step step)
  install(CODE "set(tavrel_manifest_step ${step})
set(tavrel_manifest_dir [[${tavrel_manifest_dir}]])
set(tavrel_install_folders [[${tavrel_install_folders}]])
include([[${PROJECT_SOURCE_DIR}/cmake/install_manifest.cmake]])"
          COMPONENT install_manifest)
endfunction()

tavrel_install_manifest_step(before)
install(TARGETS tavrel RUNTIME DESTINATION ${tavrel_program_dir} COMPONENT program)
if(WIN32)
  install(FILES ${tavrel_package_files}/README.txt ${tavrel_package_files}/LICENSE
          DESTINATION ${tavrel_doc_dir} COMPONENT program)
else()
  install(FILES ${tavrel_package_files}/tavrel.1.gz DESTINATION ${tavrel_man_dir}
          COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${tavrel_package_files}/copyright ${tavrel_package_files}/changelog.gz
          DESTINATION ${tavrel_doc_dir} COMPONENT program)
endif()
tavrel_install_manifest_step(after)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST_DIR=${tavrel_manifest_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what the installs from this build put in place"
  VERBATIM)
