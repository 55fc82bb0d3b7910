# system group of the stand-in
