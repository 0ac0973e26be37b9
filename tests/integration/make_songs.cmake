# Generated songs for runs of the plug-in: tones and noise made with sox,
# encoded with lame (MP3, 44.1 kHz, ID3v2 title and artist) and flac (48 kHz,
# Vorbis comment title and artist), in two folders:
#   SONGS_DIR/tones   three songs, MP3 and FLAC
#   SONGS_DIR/noise   two songs, MP3 and FLAC
# Each song lasts SONG_SECONDS (default 20).
#
# On its own:  cmake -DSONGS_DIR=folder -P make_songs.cmake   (fails without the tools)
# Included:    sets SONGS_UNAVAILABLE to the reason when the tools are missing,
#              and fails on any other problem.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED SONGS_DIR)
  message(FATAL_ERROR "make_songs.cmake: SONGS_DIR is not set")
endif()
if(NOT DEFINED SONG_SECONDS)
  set(SONG_SECONDS 20)
endif()

set(SONGS_UNAVAILABLE "")
foreach(tool sox lame flac)
  find_program(songs_${tool} ${tool})
  if(NOT songs_${tool})
    set(SONGS_UNAVAILABLE "generated songs need sox, lame and flac on the PATH; ${tool} is not there")
  endif()
endforeach()
if(SONGS_UNAVAILABLE)
  if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    message(FATAL_ERROR "${SONGS_UNAVAILABLE}")
  endif()
  return()
endif()

# folder | file name without extension | format | title | artist | sox signal (left, right)
set(songs
  "tones|01 Low Fifth|mp3|Low Fifth|Palvo Tone Band|sine 220 sine 330"
  "tones|02 Rising|flac|Rising|Palvo Tone Band|sine 200-1200 sine 300-1800"
  "tones|03 Bells|mp3|Bells|Sinus Quartet|sine 660 sine 880"
  "noise|Pink Rain|mp3|Pink Rain|Static Ensemble|pinknoise pinknoise"
  "noise|Brown Surf|flac|Brown Surf|Static Ensemble|brownnoise brownnoise")

file(REMOVE_RECURSE "${SONGS_DIR}")
foreach(song IN LISTS songs)
  string(REPLACE "|" ";" fields "${song}")
  list(GET fields 0 folder)
  list(GET fields 1 name)
  list(GET fields 2 format)
  list(GET fields 3 title)
  list(GET fields 4 artist)
  list(GET fields 5 signal)
  separate_arguments(signal UNIX_COMMAND "${signal}")
  if(format STREQUAL "mp3")
    set(rate 44100)
  else()
    set(rate 48000)
  endif()
  set(dir "${SONGS_DIR}/${folder}")
  file(MAKE_DIRECTORY "${dir}")
  set(wav "${dir}/${name}.wav")
  set(target "${dir}/${name}.${format}")
  # Rate and channels belong to the null input, so that sox makes the signal at that rate.
  execute_process(COMMAND "${songs_sox}" -r ${rate} -c 2 -n -b 16 "${wav}" synth ${SONG_SECONDS} ${signal} fade 0.5 ${SONG_SECONDS} 0.5 gain -6
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(status EQUAL 0)
    if(format STREQUAL "mp3")
      execute_process(COMMAND "${songs_lame}" --quiet --add-id3v2 --tt "${title}" --ta "${artist}" "${wav}" "${target}"
                      RESULT_VARIABLE status ERROR_VARIABLE error)
    else()
      execute_process(COMMAND "${songs_flac}" --silent --force -T "TITLE=${title}" -T "ARTIST=${artist}" -o "${target}" "${wav}"
                      RESULT_VARIABLE status ERROR_VARIABLE error)
    endif()
  endif()
  file(REMOVE "${wav}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "making ${target} failed: ${status} ${error}")
  endif()
  if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    message(STATUS "${folder}/${name}.${format}: \"${title}\" by ${artist}, ${SONG_SECONDS} s at ${rate} Hz")
  endif()
endforeach()
