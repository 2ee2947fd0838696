# Links the engines found on this system into build/ under the names the
# sidecar lookup tries ("{name}" in the program's folder).
foreach(prog qpdf ffmpeg ffprobe pandoc)
  find_program(VELK_SYS_${prog} ${prog})
  if(VELK_SYS_${prog})
    file(CREATE_LINK ${VELK_SYS_${prog}} ${CMAKE_BINARY_DIR}/${prog} SYMBOLIC)
  endif()
endforeach()
