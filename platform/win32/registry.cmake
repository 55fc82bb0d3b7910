# registry group of the stand-in
