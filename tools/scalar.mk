# Builds the package with the portable scalar kernel only.
PKG_CPPFLAGS = -DSEQTURN_SCALAR_ONLY
