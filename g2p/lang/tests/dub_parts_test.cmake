# The compound parts vcdubparts writes from a small word list: nouns (words
# the list has a diminutive of) that begin or end three compounds are parts,
# a last part with its forms; the hand-written parts come first and are not
# repeated; the everyday nouns are parts whatever their count; verbs (no
# diminutive), number words, nouns of fewer compounds (toren) and a part
# made of two parts (kerkdeur) are none. A noun in -ing or -tie is known by
# its plural; a part may open with a vowel from seven letters on
# (installatie; not oven).
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/words.txt "kerk\nkerken\nkerkje\ndeur\ndeuren\ndeurtje\ntoren\ntorentje\nzaal\nzaaltje\n"
  "kerkdeur\nkerktoren\nkerkzaal\ndeurkerk\ntorenkerk\nzaalkerk\ndeurtoren\ndeurzaal\ntorendeur\nzaaldeur\n"
  "kerkdeurtje\nkerkdeurzaal\nkerkdeurdeur\nkerkdeurkerk\n"
  "lopen\nkerklopen\ndeurlopen\nzaallopen\n"
  "tien\ntientje\nkerktien\ndeurtien\nzaaltien\ntienkerk\ntiendeur\ntienzaal\n"
  "Gent\nGentkerk\n"
  "installatie\ninstallaties\nkerkinstallatie\ndeurinstallatie\nzaalinstallatie\n"
  "verwarming\nverwarmingen\nverwarmingkerk\nverwarmingdeur\nverwarmingzaal\n"
  "oven\novens\noventje\nkerkoven\ndeuroven\nzaaloven\n")
file(WRITE ${OUT}/hand.txt "member DUB 9\n# hand\nzaal\tN\ns\tL\n")
file(WRITE ${OUT}/nouns.txt "# everyday\ngeld\n")
execute_process(COMMAND ${TOOL} ${OUT}/words.txt 3 ${OUT}/hand.txt ${OUT}/nouns.txt ${OUT}/lex09.vcl
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vcdubparts failed: ${rc}")
endif()
file(READ ${OUT}/lex09.vcl got)
string(FIND "${got}" "member DUB 9\n# hand\nzaal\tN\ns\tL\n# Generated" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the hand-written parts do not come first as written:\n${got}")
endif()
foreach(part kerk kerken kerkje deur deuren deurtje geld installatie installaties verwarming)
  string(FIND "${got}" "\n${part}\tN\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no part ${part}:\n${got}")
  endif()
endforeach()
foreach(part lopen tien toren kerkdeur Gent oven)
  string(FIND "${got}" "\n${part}\tN\n" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} is no part:\n${got}")
  endif()
endforeach()
string(REGEX MATCHALL "\nzaal\t" twice "${got}")
list(LENGTH twice n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "zaal written ${n} times:\n${got}")
endif()
