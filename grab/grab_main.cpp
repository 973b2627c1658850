// vantix-grab's executable: the grabber itself is in libvantix-grab.so (see CMakeLists.txt).
int VantixGrabMain(int argc, char** argv);

int main(int argc, char** argv) { return VantixGrabMain(argc, argv); }
