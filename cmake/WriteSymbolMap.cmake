# Writes the symbol map of one program: cmake -DNM=<nm> -DPROGRAM=<file> -DMAP=<map> -P this.
# The map is written beside and then renamed, so that a failed run never leaves half a map.
execute_process(COMMAND "${NM}" -C --defined-only "${PROGRAM}"
                OUTPUT_FILE "${MAP}.part"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${MAP}.part")
  message(FATAL_ERROR "nm failed on ${PROGRAM}: ${rc}")
endif()
file(RENAME "${MAP}.part" "${MAP}")
