# Writes a C++ file that registers an SVG drawing as a picture resource.
#   -DIN=<svg file> -DOUT=<cpp file> -DID=<resource id> -DW=<width> -DH=<height>
file(READ "${IN}" svg)
file(WRITE "${OUT}" "// Generated from ${IN}: do not edit.\n#include \"resources.h\"\nnamespace {\nvoid registerImage()\n{\n    v92::platform::registerImage({${ID}, R\"svg(${svg})svg\", ${W}, ${H}});\n}\nconst v92::platform::ResourceRegistration registration(registerImage);\n} // namespace\n")
