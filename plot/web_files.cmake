# The files of the page that are built into ov_plot: every file below dir, but for hidden
# ones (a name or folder starting with '.') and editors' backups (ending in '~'). A further
# argument CONFIGURE_DEPENDS makes the build look for added and removed files.
function(ov_web_files out dir)
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${ARGN} "${dir}/*")
  set(kept "")
  foreach(f IN LISTS found)
    file(RELATIVE_PATH name "${dir}" "${f}")
    if(name MATCHES "(^|/)\\." OR name MATCHES "~$")
      continue()
    endif()
    # Served at /NAME as it stands: no character that a URL or the generated source would
    # have to escape.
    if(NOT name MATCHES "^[A-Za-z0-9._/-]+$")
      message(FATAL_ERROR "plot/web/${name}: the page's file names may hold only letters, digits, '.', '_', '-' and '/'")
    endif()
    list(APPEND kept "${f}")
  endforeach()
  list(SORT kept)
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()
