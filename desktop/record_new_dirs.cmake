# Run at install time: writes ZARVEL_INSTALL_RECORD with the prefix and every
# folder under it that the install is about to make (parents before children).
# A staged install (DESTDIR, as for packages) is not recorded.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(created)
foreach(dir IN LISTS ZARVEL_INSTALL_DIRS)
  set(path "${CMAKE_INSTALL_PREFIX}")
  string(REPLACE "/" ";" parts "${dir}")
  foreach(part IN LISTS parts)
    set(path "${path}/${part}")
    list(FIND created "${path}" known)
    if(NOT EXISTS "${path}" AND known EQUAL -1)
      list(APPEND created "${path}")
    endif()
  endforeach()
endforeach()
# A second install to the same prefix finds the folders there; it keeps the
# record of the first.
if(EXISTS "${ZARVEL_INSTALL_RECORD}")
  include("${ZARVEL_INSTALL_RECORD}")
  if(ZARVEL_INSTALLED_PREFIX STREQUAL CMAKE_INSTALL_PREFIX)
    list(APPEND created ${ZARVEL_CREATED_DIRS})
    list(REMOVE_DUPLICATES created)
  endif()
endif()
file(WRITE "${ZARVEL_INSTALL_RECORD}"
  "set(ZARVEL_INSTALLED_PREFIX \"${CMAKE_INSTALL_PREFIX}\")\nset(ZARVEL_CREATED_DIRS \"${created}\")\n")
