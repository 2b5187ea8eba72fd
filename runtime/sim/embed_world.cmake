file(READ ${INPUT} WORLD)
file(WRITE ${OUTPUT} "namespace sim { extern const char* const kDefaultWorldJson; const char* const kDefaultWorldJson = R\"vsimworld(${WORLD})vsimworld\"; }\n")
