# After cpack: each archive it made written again with the same entries, modes and contents, in
# name order and with no trace of the builder's user, so that two users' builds of one commit
# give the same bytes. Times are CPack's, which SOURCE_DATE_EPOCH fixes.
# - .tar.gz: owned by 0:0 under no name, without the gzip header's name and time (GNU tar and
#   gzip; the copy keeps CPack's modes and times, and makes the top folder, clamped).
# - .zip: without the extra fields that hold the builder's user ID (cmake/repack-zip.py).
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  if(archive MATCHES "\\.zip$")
    execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/repack-zip.py ${archive}
                    COMMAND_ERROR_IS_FATAL ANY)
    continue()
  elseif(NOT archive MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(folder ${archive}.contents)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND tar -xpzf ${archive} -C ${folder} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB entries RELATIVE ${folder} ${folder}/*)
  set(times "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(times --mtime=@$ENV{SOURCE_DATE_EPOCH} --clamp-mtime)
  endif()
  execute_process(
    COMMAND tar --create --file=- --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
            ${times} -C ${folder} ${entries}
    COMMAND gzip -n -9
    OUTPUT_FILE ${archive}.new COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${archive}.new ${archive})
  file(REMOVE_RECURSE ${folder})
endforeach()
