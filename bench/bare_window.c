// The floor for start-up: a bare WebKitGTK window showing a static page, at
// WebKit's default hardware acceleration policy or, with "cpu", painting on
// the CPU as the program's windows do.
//   bare_window TITLE PAGE.html [cpu]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && g_strcmp0(argv[3], "cpu") != 0)) {
    g_printerr("usage: bare_window TITLE PAGE.html [cpu]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  gchar* html = NULL;
  if (!g_file_get_contents(argv[2], &html, NULL, NULL)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new();
  if (argc == 4)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "file:///");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(html);
  return 0;
}
