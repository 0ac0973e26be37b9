# Three 30-second stereo FLAC tones at 48 kHz for the co-op driver's station.
file(REMOVE_RECURSE ${MUSIC_DIR})
file(MAKE_DIRECTORY ${MUSIC_DIR})
foreach(tone 330 440 550)
  execute_process(COMMAND sox -n -r 48000 -c 2 -b 16 ${MUSIC_DIR}/tone${tone}.flac synth 30 sine ${tone} vol 0.5
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "sox could not make the test music")
  endif()
endforeach()
