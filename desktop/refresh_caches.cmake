# The desktop keeps caches of .desktop entries by MIME type and of icons. Where
# a prefix already has them, they are brought up to date; where it has none,
# none is made (the desktop reads the files themselves), so uninstalling
# leaves nothing behind. Staged installs (DESTDIR) are left alone.
function(refresh_desktop_caches prefix)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  find_program(update_desktop_database update-desktop-database)
  if(update_desktop_database AND EXISTS "${prefix}/share/applications/mimeinfo.cache")
    execute_process(COMMAND "${update_desktop_database}" -q "${prefix}/share/applications")
  endif()
  find_program(update_icon_cache gtk-update-icon-cache)
  if(update_icon_cache AND EXISTS "${prefix}/share/icons/hicolor/icon-theme.cache")
    execute_process(COMMAND "${update_icon_cache}" -q -t -f "${prefix}/share/icons/hicolor")
  endif()
endfunction()
