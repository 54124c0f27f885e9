member SPE 12
# key, then SpeL6, part of speech, morphology, work slots 7 and 8
hola	1	I	M	x	y
adios	2	I
