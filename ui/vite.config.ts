import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// An entry script with a chunk per tool page and the settings, one
// stylesheet and the font files: the program embeds every file of the build.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // The stylesheet is named after the page like the script.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
