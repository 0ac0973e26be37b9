# The songs of the co-op driver's two stations: three 30-second stereo FLAC
# tones at 48 kHz each, in MUSIC_DIR/a and MUSIC_DIR/b, the tones of one
# station far from those of the other.
file(REMOVE_RECURSE ${MUSIC_DIR})
foreach(station a b)
  file(MAKE_DIRECTORY ${MUSIC_DIR}/${station})
endforeach()
foreach(song a/tone330 a/tone440 a/tone550 b/tone660 b/tone770 b/tone880)
  string(REGEX MATCH "[0-9]+$" tone ${song})
  execute_process(COMMAND sox -n -r 48000 -c 2 -b 16 ${MUSIC_DIR}/${song}.flac synth 30 sine ${tone} vol 0.5
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "sox could not make the test music")
  endif()
endforeach()
