# Included by the install script (install.cmake) before and after the program's rules, with
# tavrel_manifest_step (before or after), tavrel_manifest_dir and tavrel_install_folders (the
# destination folders, relative to the prefix) set.
#   before: notes which destination folders, and which of their parents, do not exist yet, so that
#           uninstall removes exactly those and leaves the folders that were there;
#   after:  writes this prefix's manifest, "file PATH" and "folder PATH" lines, merged with what
#           an earlier install from this build into the same prefix recorded.
# Both run in the install script's own scope, so the first step's list reaches the second.
set(tavrel_install_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(tavrel_manifest_step STREQUAL "before")
  set(tavrel_created_folders "")
  foreach(folder IN LISTS tavrel_install_folders)
    set(path "${tavrel_install_root}/${folder}")
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
    while(NOT EXISTS "${path}")
      list(APPEND tavrel_created_folders "${path}")
      cmake_path(GET path PARENT_PATH path)
    endwhile()
  endforeach()
else()
  string(MD5 key "${tavrel_install_root}")
  set(manifest "${tavrel_manifest_dir}/${key}.txt")
  set(entries "")
  if(EXISTS "${manifest}")
    file(STRINGS "${manifest}" entries)
  endif()
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND entries "file ${installed}")
  endforeach()
  foreach(folder IN LISTS tavrel_created_folders)
    list(APPEND entries "folder ${folder}")
  endforeach()
  list(REMOVE_DUPLICATES entries)
  list(JOIN entries "\n" text)
  file(MAKE_DIRECTORY "${tavrel_manifest_dir}")
  file(WRITE "${manifest}" "${text}\n")
endif()
