# Common words: the worked examples of the lookups.
member 2
alphabet ' a b c d e f g h i l m n o p q r s t u v z \x82 \x85 \x8A \x95 \xA1 \xA2 \xA3
sono	'so-no	X\\V
\x8A	'E	X\\V
sole	'so-le	N
casa	'ka-sa	N
a	a	E
amico	a-'mi-ko	N
sonno	'son-no	N
