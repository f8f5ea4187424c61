# Builds the package with the portable scalar kernel only, keeping the
# package's own flags.
PKG_CPPFLAGS += -DSEQTURN_SCALAR_ONLY
