# The hand-written parts of lexicon 9: the files given in PARTS (a list),
# one after the other, into OUT.
file(WRITE ${OUT} "")
foreach(f ${PARTS})
  file(READ ${f} text)
  file(APPEND ${OUT} "${text}")
endforeach()
