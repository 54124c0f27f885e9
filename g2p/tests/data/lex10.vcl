# Main word list: of equal keys the first stored is found.
member 10
agonia	a-go-'ni-a	N
agonia	a-'go-nja	N
agonie	a-go-'ni-e	N
abaco	'a-ba-ko	N
