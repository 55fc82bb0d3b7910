# process group of the stand-in
