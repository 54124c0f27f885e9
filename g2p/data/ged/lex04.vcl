# Decomposition parts (demonstration): the word category alone.
member GED 4
haus	N
tag	N
wie	F
