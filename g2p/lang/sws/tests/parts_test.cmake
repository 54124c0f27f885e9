# The compound parts vcswsparts writes from a small word list: nouns that
# begin or end three compounds are parts (a last part with its forms), the
# hand-written parts come first and are not repeated, the everyday nouns
# are parts whatever their count; verb forms, parts that open with a vowel
# and words without compounds are none.
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/words.txt "fisk\nfisken\ntorg\ntorget\nbord\nbordet\nstek\nsteken\nlampa\nlampan\n"
  "fisktorg\nfiskbord\nfiskstek\nfisklampa\nbordlampa\ntorglampa\n"
  "lade\nladen\nfisklade\nbordlade\ntorglade\n"
  "ande\nanden\nfiskande\nbordande\ntorgande\nkatt\nkatten\n")
file(WRITE ${OUT}/hand.txt "# hand\nmember SWS 9\nbord\tN\nvarm\tJ\n")
file(WRITE ${OUT}/nouns.txt "# everyday\nsal\n")
execute_process(COMMAND ${TOOL} ${OUT}/words.txt 3 ${OUT}/hand.txt ${OUT}/nouns.txt ${OUT}/lex09.vtl
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vcswsparts failed: ${rc}")
endif()
file(READ ${OUT}/lex09.vtl got)
string(FIND "${got}" "member SWS 9\nbord\tN\nvarm\tJ\n# Generated" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the hand-written parts do not come first as written:\n${got}")
endif()
foreach(part fisk lampa lampan lampor lamporna sal)
  string(FIND "${got}" "\n${part}\tN\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no part ${part}:\n${got}")
  endif()
endforeach()
foreach(part lade ande katt)
  string(FIND "${got}" "\n${part}\tN\n" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} is no part:\n${got}")
  endif()
endforeach()
string(REGEX MATCHALL "\nbord\t" twice "${got}")
list(LENGTH twice n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "bord written ${n} times:\n${got}")
endif()

# Heads of few compounds: a noun with a definite form that ends a compound
# after a listed noun at a sound seam is written with the category h, with
# its forms (smed of guldsmeden); not a noun that ends a word no sound seam
# makes (kant of diskant), nor one that listed parts make (bordlampa), nor
# a verb form. A listed noun's genitive is its linking form (fisks).
file(WRITE ${OUT}/words2.txt "fisk\nfisken\nfisks\ntorg\ntorget\nbord\nbordet\nstek\nsteken\nlampa\nlampan\n"
  "fisktorg\nfiskbord\nfiskstek\nfisklampa\nbordlampa\nbordlampan\ntorglampa\n"
  "guld\nguldet\nsmed\nsmeden\nsmeder\nsmederna\nguldsmed\nguldsmeden\n"
  "kant\nkanten\ndiskant\n")
file(WRITE ${OUT}/nouns2.txt "# everyday\nguld\n")
execute_process(COMMAND ${TOOL} ${OUT}/words2.txt 3 ${OUT}/hand.txt ${OUT}/nouns2.txt ${OUT}/lex09b.vtl
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vcswsparts failed: ${rc}")
endif()
file(READ ${OUT}/lex09b.vtl got)
foreach(part smed smeden smeder smederna)
  string(FIND "${got}" "\n${part}\th\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no head ${part}:\n${got}")
  endif()
endforeach()
foreach(part kant bordlampa bordlampan)
  string(FIND "${got}" "\n${part}\th\n" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} is no head:\n${got}")
  endif()
endforeach()
string(FIND "${got}" "\nfisks\tN\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no linking form fisks:\n${got}")
endif()
