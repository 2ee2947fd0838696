# Links the engines found on this system into build/ under the names the
# sidecar lookup tries ("{name}" in the program's folder).
foreach(prog qpdf ffmpeg ffprobe)
  find_program(VELK_SYS_${prog} ${prog})
  if(VELK_SYS_${prog})
    file(CREATE_LINK ${VELK_SYS_${prog}} ${CMAKE_BINARY_DIR}/${prog} SYMBOLIC)
  endif()
endforeach()

# Tesseract as the sidecar folder "tesseract": the program and its language
# data (which must hold configs/, or PDF output fails silently).
find_program(VELK_SYS_tesseract tesseract)
set(VELK_TESSDATA_DIR /usr/share/tesseract-ocr/5/tessdata CACHE PATH "Tesseract's language data")
if(VELK_SYS_tesseract AND EXISTS ${VELK_TESSDATA_DIR}/eng.traineddata)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tesseract)
  file(CREATE_LINK ${VELK_SYS_tesseract} ${CMAKE_BINARY_DIR}/tesseract/tesseract SYMBOLIC)
  file(CREATE_LINK ${VELK_TESSDATA_DIR} ${CMAKE_BINARY_DIR}/tesseract/tessdata SYMBOLIC)
endif()
