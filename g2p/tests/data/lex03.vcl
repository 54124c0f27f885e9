# Homographs: class, first reading, second reading.
member 3
girati	H1R	dZi-'ra-ti	'dZi-ra-ti
ancora	H2R	an-'ko-ra	'an-ko-ra
