member DUB 9
# Decomposition parts (demonstration): the part, then its word category
# (N noun, J adjective, L linking element).
huis	N
deur	N
boek	N
winkel	N
rood	J
s	L
