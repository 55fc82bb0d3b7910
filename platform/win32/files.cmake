# files group of the stand-in
