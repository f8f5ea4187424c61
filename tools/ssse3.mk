# Builds the package so that it never picks the AVX2 kernel, to test the
# SSSE3 one on machines that have both.
PKG_CPPFLAGS = -DSEQTURN_NO_AVX2
