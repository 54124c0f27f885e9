# Common words, demonstration list.
member 2
alphabet ' a b c d e f g h i l m n o p q r s t u v z \x82 \x85 \x8A \x95 \xA1 \xA2 \xA3
sono	'so-no	X\\V
\x8A	'E	X\\V
casa	'ka-sa	N
amico	a-'mi-ko	N
sole	'so-le	N
