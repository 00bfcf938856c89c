# Read by cpack before it installs a download's files: the strip of that
# installation dates a Windows program's header with the time it runs unless
# SOURCE_DATE_EPOCH names another, here the release's.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SECPLOT_EPOCH})
