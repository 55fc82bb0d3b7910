# sync group of the stand-in
