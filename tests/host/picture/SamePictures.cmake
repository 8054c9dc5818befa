# The Windows host draws what the Linux host draws: runs both over one scenario, with and without
# a background, and checks that every frame's picture and the sheet are the same files. Both hosts
# encode with the same code at the same zlib level, so the same pixels make the same bytes; a
# difference is named by file.
#
# Usage: cmake -DNATIVE_HOST=HOST -DWINDOWS_HOST="WINE;HOST.exe" -DSCENARIO=FILE.json
#              -DBACKGROUND=FILE.png -DWORK=DIR -P SamePictures.cmake
# Both run in WORK with paths relative to it, which Wine resolves as the native host does.
foreach(variable NATIVE_HOST WINDOWS_HOST SCENARIO BACKGROUND WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SamePictures.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/native" "${WORK}/windows")
file(COPY_FILE "${SCENARIO}" "${WORK}/scenario.json")
file(COPY_FILE "${BACKGROUND}" "${WORK}/background.png")

# Runs one host: pictures of every frame into HOST_NAME/CASE, the sheet beside them.
function(picture host_name case)
  set(extra)
  if(case STREQUAL "background")
    set(extra --background background.png)
  endif()
  if(host_name STREQUAL "native")
    set(command ${NATIVE_HOST})
  else()
    set(command ${WINDOWS_HOST})
  endif()
  execute_process(
    COMMAND ${command} run scenario.json --png ${host_name}/${case} --sheet
            ${host_name}/${case}-sheet.png --quiet ${extra}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${host_name} host failed (${status}) on ${case}:\n${errors}")
  endif()
endfunction()

set(compared 0)
foreach(case plain background)
  picture(native ${case})
  picture(windows ${case})
  file(GLOB native_frames RELATIVE "${WORK}/native/${case}" "${WORK}/native/${case}/*.png")
  file(GLOB windows_frames RELATIVE "${WORK}/windows/${case}" "${WORK}/windows/${case}/*.png")
  list(SORT native_frames)
  list(SORT windows_frames)
  if(NOT native_frames)
    message(FATAL_ERROR "${case}: the native host wrote no pictures")
  endif()
  if(NOT native_frames STREQUAL windows_frames)
    message(FATAL_ERROR "${case}: the hosts wrote different pictures:\n"
                        "native:  ${native_frames}\nWindows: ${windows_frames}")
  endif()
  set(pairs)
  foreach(frame IN LISTS native_frames)
    list(APPEND pairs "${case}/${frame}")
  endforeach()
  list(APPEND pairs "${case}-sheet.png")
  foreach(file IN LISTS pairs)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/native/${file}"
                            "${WORK}/windows/${file}" RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "${file}: the Windows host's picture differs from the native host's "
                          "(${WORK}/native/${file}, ${WORK}/windows/${file})")
    endif()
    math(EXPR compared "${compared} + 1")
  endforeach()
endforeach()
message(STATUS "${compared} pictures identical (frames and sheets, with and without a background)")
