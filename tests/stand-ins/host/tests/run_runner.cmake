# Runs palvohook-run with the fake plug-in and checks what it printed and
# what the host wrote to PALVOHOOK_LOG_FILE. Variables: RUNNER, HOST, PLUGIN,
# LOG_FILE, EMULATOR (may be empty).
file(REMOVE "${LOG_FILE}")
set(ENV{PALVOHOOK_LOG_FILE} "${LOG_FILE}")
execute_process(
  COMMAND ${EMULATOR} "${RUNNER}" "${HOST}" "${PLUGIN}" --frames 8 --game-base 0x140000000
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 60)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "palvohook-run exited with ${status}\nstdout:\n${out}\nstderr:\n${err}")
endif()

set(expected "fake: loaded\nfake: game base 5368709120\n")
foreach(pass 1 2 3 4 5)
  string(APPEND expected "fake: pass ${pass}\n")
endforeach()
string(APPEND expected "fake: main returns\nfake: unloaded after main returned\n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "palvohook-run printed:\n${out}\nexpected:\n${expected}\nstderr:\n${err}")
endif()

file(READ "${LOG_FILE}" logged)
string(REPLACE "\r" "" logged "${logged}")
if(NOT logged STREQUAL expected)
  message(FATAL_ERROR "the log file holds:\n${logged}\nexpected:\n${expected}")
endif()
