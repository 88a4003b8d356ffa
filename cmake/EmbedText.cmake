# cmake -DINPUT=file -DOUTPUT=header -DNAME=kSymbol -P EmbedText.cmake
# Writes a header holding the text file as one raw string literal, so the program carries the source
# without reading it at run time.
file(READ "${INPUT}" content)
string(FIND "${content}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} contains the raw-string terminator")
endif()
file(WRITE "${OUTPUT}.tmp" "#pragma once\n// Generated from ${INPUT}; edit that file instead.\ninline constexpr char ${NAME}[] = R\"embedded(${content})embedded\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
