/* A file manager of the tests on the session bus: it owns org.freedesktop.FileManager1 and writes
 * each URI of every ShowItems and ShowFolders call to the record file, one "METHOD URI" a line. It
 * prints "ready" once the name is its own.
 *   fake-file-manager RECORD   (the bus from DBUS_SESSION_BUS_ADDRESS) */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

static const char *record_path;
static GDBusNodeInfo *node;

static const gchar introspection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

static void on_call(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *interface,
                    const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
  GVariantIter *uris;
  const gchar *startup_id;
  const gchar *uri;
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  FILE *record = fopen(record_path, "a");
  while (g_variant_iter_next(uris, "&s", &uri)) fprintf(record, "%s %s\n", method, uri);
  fclose(record);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL};

static void on_bus(GDBusConnection *bus, const gchar *name, gpointer data) {
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
}

static void on_name(GDBusConnection *bus, const gchar *name, gpointer data) {
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *bus, const gchar *name, gpointer data) { exit(1); }

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  record_path = argv[1];
  node = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
