# cmake -DSOURCE=file -DDESTINATION=file -P crlf.cmake: copies a text file
# with CR LF line ends, as Windows tools show it (a CR LF already there stays one).
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${DESTINATION} "${text}")
