# Where this copy of the package finds its data besides its own data directory
# (paths relative to the package directory). The build and the install write
# their own copy of this file.
DATA_DIRS: list = []
